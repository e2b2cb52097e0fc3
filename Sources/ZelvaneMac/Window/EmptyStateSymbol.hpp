#pragma once

namespace zelvane {

// The symbols of the tabs' empty states: a scan under way, a failed one, a cancelled one. The
// program draws them itself, so they show alike with any icon theme and with none.
enum class EmptyStateSymbol { magnifyingGlass, exclamationTriangle, xmarkCircle };

}  // namespace zelvane
