// The store lock: runs that change the store take turns, and the lock file also tells a save
// whether an earlier save was killed while it had a temporary file beside the store.
#pragma once

#include <string>

namespace ravo {

/// Takes the store lock for the rest of the process (blocking until other runs let go). Prints
/// nothing; when the lock file cannot be opened, or its name holds a link or a file that is not
/// the user's own, the run goes on without it. While a save holds a temporary file, it marks the
/// lock file, so that the next save knows when one was killed.
void lock_store(const std::string& store_path);

/// Whether the save must look for temporary files that killed runs left: when a save before it
/// was cut short, or when there is no lock file to tell.
bool leftovers_possible();

/// Whether the lock file holds the mark of a save that was cut short.
bool save_was_cut_short();

/// Clears the lock file's mark.
void clear_save_mark();

/// Marks the lock file while a save has a temporary file; the mark is cleared when the save ends,
/// however it ends, short of the process being killed, unless a later save must look for
/// leftovers again: `keep` says so from the start, keep() once a temporary file could not be
/// removed.
class SaveMark {
 public:
  explicit SaveMark(bool keep);
  SaveMark(const SaveMark&) = delete;
  SaveMark& operator=(const SaveMark&) = delete;
  ~SaveMark();
  void keep() { keep_ = true; }

 private:
  bool keep_;
  bool marked_ = false;
};

}  // namespace ravo
