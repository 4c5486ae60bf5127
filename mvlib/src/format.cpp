// Formatting helpers.
#include <mv/format.hpp>

#include <ostream>
#include <string_view>

namespace mv {

std::wostream& operator<<(std::wostream& out, const string_id& id) { return out << id.view(); }

}  // namespace mv
