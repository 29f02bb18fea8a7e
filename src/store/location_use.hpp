// LocationUse: what a run does with the named locations, which decides how much of them is read.
#pragma once

namespace ravo {

/// What a run does with the named locations: only reads them (looks names up, lists them), for
/// which a store read from its compact text leaves the entries unread (see LocationTable), or
/// changes them.
enum class LocationUse { read, change };

}  // namespace ravo
