/* The floor of a ravo run that changes nothing: take the lock, remove a stale command file, map
 * the whole store and touch every byte of it, write the command file and print one line. No
 * save: an unchanged store is left as it is. Linked statically, as ravo is. */
#define _DEFAULT_SOURCE

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* Room for "$HOME/" plus the longest file name used here. */
#define PATH_ROOM 4096

/* Writes "$HOME/<name>" into `out`; gives 0 when it does not fit. */
static int home_path(char* out, const char* home, const char* name) {
  const int n = snprintf(out, PATH_ROOM, "%s/%s", home, name);
  return n > 0 && n < PATH_ROOM;
}

int main(void) {
  static const char k_command[] = "cd /tmp\n\n";
  char lock_path[PATH_ROOM];
  char store_path[PATH_ROOM];
  char command_path[PATH_ROOM];
  const char* home = getenv("HOME");
  if (home == NULL || !home_path(lock_path, home, ".ravo.json.lock") ||
      !home_path(store_path, home, ".ravo.json") || !home_path(command_path, home, ".ravocmd")) {
    return 2;
  }

  const int lock_fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd < 0 || flock(lock_fd, LOCK_EX) != 0) {
    return 1;
  }
  unlink(command_path);

  const int store_fd = open(store_path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (store_fd < 0 || fstat(store_fd, &info) != 0 || info.st_size == 0) {
    return 1;
  }
  const size_t size = (size_t)info.st_size;
  const unsigned char* text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, store_fd, 0);
  close(store_fd);
  if (text == MAP_FAILED) {
    return 1;
  }
  /* Every byte read once, as any reader of the store must. */
  unsigned long sum = 0;
  for (size_t i = 0; i < size; ++i) {
    sum += text[i];
  }

  const int command_fd = open(command_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (command_fd < 0 || write(command_fd, k_command, sizeof k_command - 1) !=
                            (ssize_t)(sizeof k_command - 1) ||
      close(command_fd) != 0) {
    return 1;
  }
  munmap((void*)text, size);
  /* The sum keeps the loop from being optimised away; it is 0 only for a store of NUL bytes. */
  printf("Moving to '/tmp'.%s\n", sum == 0 ? " " : "");
  return 0;
}
