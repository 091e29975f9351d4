if(PAVARO_SANITIZE)
  add_compile_options(-fsanitize=${PAVARO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PAVARO_SANITIZE})
endif()
