#include "convert.h"
namespace LANGTOOL_Quorvel {
int RunConvert(const std::string&, const std::string&, std::ostream&) { return 2; }
}
