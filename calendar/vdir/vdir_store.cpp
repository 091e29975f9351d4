// Placeholder until the vdir store lands.
namespace pavaro::calendar::vdir {}
