#include "survey.h"
namespace LANGTOOL_Quorvel {
int RunStats(const std::string&, const std::optional<std::string>&, std::ostream&, std::ostream&) { return 2; }
int RunWhich(const std::string&, const std::optional<std::string>&, std::ostream&, std::ostream&) { return 2; }
}
