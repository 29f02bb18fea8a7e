/* The floor of a ravo run: the same system work (lock, read the store in one go, replace the
 * command file, save the store through a temporary file, fsync and rename) and nothing else.
 *
 * Built twice: ravo_floor reads the store into memory with one read and is linked like any C
 * program; ravo_floor_mapped (RAVO_FLOOR_MAPPED) maps the store and writes it from the mapping,
 * and is linked statically, as ravo is. */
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

/* Writes all `size` bytes of `data` to `fd`; gives 0 on failure. */
static int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) {
      return 0;
    }
    data += n;
    size -= (size_t)n;
  }
  return 1;
}

int main(void) {
  static const char k_command[] = "cd /tmp\n\n";
  char lock_path[PATH_ROOM];
  char store_path[PATH_ROOM];
  char temp_path[PATH_ROOM];
  char command_path[PATH_ROOM];
  const char* home = getenv("HOME");
  if (home == NULL || !home_path(lock_path, home, ".ravo.json.lock") ||
      !home_path(store_path, home, ".ravo.json") ||
      !home_path(temp_path, home, ".ravo.json.floor.tmp") ||
      !home_path(command_path, home, ".ravocmd")) {
    return 2;
  }

  /* The lock is held until exit, as in ravo. */
  const int lock_fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd < 0 || flock(lock_fd, LOCK_EX) != 0) {
    return 1;
  }
  unlink(command_path);

  const int store_fd = open(store_path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (store_fd < 0 || fstat(store_fd, &info) != 0) {
    return 1;
  }
  const size_t size = (size_t)info.st_size;
#ifdef RAVO_FLOOR_MAPPED
  /* The whole store mapped. */
  char* text = size == 0 ? MAP_FAILED : mmap(NULL, size, PROT_READ, MAP_PRIVATE, store_fd, 0);
  if (text == MAP_FAILED) {
    return 1;
  }
#else
  /* The whole store in one read. */
  char* text = malloc(size + 1);
  if (text == NULL || read(store_fd, text, size + 1) != (ssize_t)size) {
    return 1;
  }
#endif
  close(store_fd);

  const int command_fd = open(command_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (command_fd < 0 || !write_all(command_fd, k_command, sizeof k_command - 1) ||
      close(command_fd) != 0) {
    return 1;
  }

  const int temp_fd = open(temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (temp_fd < 0 || !write_all(temp_fd, text, size) || fsync(temp_fd) != 0 ||
      close(temp_fd) != 0 || rename(temp_path, store_path) != 0) {
    return 1;
  }
#ifdef RAVO_FLOOR_MAPPED
  munmap(text, size);
#else
  free(text);
#endif
  return 0;
}
