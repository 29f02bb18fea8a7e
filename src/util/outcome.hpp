// Whether a command did what it was asked; a run whose command failed ends with status 1.
#pragma once

namespace ravo {

/// What a command or a travel came to. `failed` covers every ending that printed why the request
/// could not be met and returned, as opposed to a fatal error, which ends the process at once.
enum class Outcome { done, failed };

}  // namespace ravo
