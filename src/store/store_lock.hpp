// The store lock: runs that change the store take turns, and the lock file also tells a save
// whether an earlier save was killed while it had a temporary file beside the store.
#pragma once

#include <string>

namespace ravo {

/// Takes the store lock for the rest of the process (blocking until other runs let go). Prints
/// nothing; when the lock file cannot be opened, or its name holds a link or a file that is not
/// the user's own, the run goes on without it. While a save holds a temporary file, it records
/// that in the lock file, so that the next save knows when one was killed.
void lock_store(const std::string& store_path);

/// Whether the save must look for temporary files that killed runs left: when a save before it
/// was cut short, or when there is no lock file to tell.
bool leftovers_possible();

/// Whether the lock file records a save that was cut short.
bool save_was_cut_short();

/// Clears that record.
void clear_save_record();

/// Records in the lock file that a save has a temporary file, for as long as this object lives.
/// The record is cleared when the save ends, however it ends short of the process being killed,
/// unless a later save must look for leftovers again: `leave_set` says so from the start,
/// leave_set() once a temporary file could not be removed.
class SaveInProgress {
 public:
  explicit SaveInProgress(bool leave_set);
  SaveInProgress(const SaveInProgress&) = delete;
  SaveInProgress& operator=(const SaveInProgress&) = delete;
  ~SaveInProgress();
  void leave_set() { m_leave_set = true; }

 private:
  bool m_leave_set;
  bool m_recorded = false;
};

}  // namespace ravo
