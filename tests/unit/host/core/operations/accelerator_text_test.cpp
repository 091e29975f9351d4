// Key equivalents as pages write them, in GTK's accelerator syntax.
#include "host/core/accelerator_text.h"

#include <gtest/gtest.h>

namespace pavaro::host {
namespace {

// Compares gtk_accelerator_text with exact GTK spellings for key texts it must translate, and with
// exact error texts for those it must refuse.
TEST(AcceleratorTextTest, PageSpellingsBecomeGtkAccelerators) {
  const struct {
    const char* page;
    const char* gtk;
  } cases[] = {
      {"", ""},
      {"CmdOrCtrl+S", "<Control>s"},
      {"CommandOrControl+Shift+Z", "<Control><Shift>z"},
      {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
      {"Alt+F4", "<Alt>F4"},
      {"Super+Space", "<Super>space"},
      {"Ctrl++", "<Control>plus"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl+-", "<Control>minus"},
      {"Shift+PageDown", "<Shift>Page_Down"},
      {"Option+ArrowUp", "<Alt>Up"},
      {"F11", "F11"},
      {"Esc", "Escape"},
  };
  for (const auto& c : cases) {
    // In `Ctrl++` the first plus separates and the second is the key, hence `<Control>plus`; a
    // letter key comes out in lower case, S as s.
    const auto got = gtk_accelerator_text(c.page);
    // The result is dereferenced below, so a refusal has to end the test here.
    ASSERT_TRUE(got) << c.page << ": " << got.error().text;
    EXPECT_EQ(*got, c.gtk) << c.page;
  }
}

TEST(AcceleratorTextTest, UnknownModifiersAndMissingKeysAreRefused) {
  EXPECT_EQ(gtk_accelerator_text("Hyperdrive+S").error().text,
            "unknown modifier Hyperdrive in the accelerator Hyperdrive+S");
  EXPECT_EQ(gtk_accelerator_text("Ctrl+").error().text, "the accelerator Ctrl+ names no key");
  // At 101 characters the text is refused; its wording is left open.
  EXPECT_FALSE(gtk_accelerator_text(std::string(101, 'a')));
}

}  // namespace
}  // namespace pavaro::host
