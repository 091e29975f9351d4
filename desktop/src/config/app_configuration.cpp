// Placeholder until the configuration lands.
namespace pavaro::config {}
