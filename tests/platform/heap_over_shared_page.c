// Loaded (LD_PRELOAD) into the Wine loader: before Wine sets up its memory, grows the program break
// over the page where Wine must put its shared user data (0x7ffe0000), as a heap that the kernel
// happened to start just below that page would reach it. Writes "covered" to the file named by
// HEAP_PROBE_REPORT when the heap now holds the page, "refused" when the kernel would not grow it
// there (the page was already reserved).
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const uintptr_t kSharedUserData = 0x7ffe0000;

// Only the loader's final image sets up Wine's memory: the first image execs again (setting
// WINELOADERNOEXEC), and the other programs that get the variable (wineserver, the shell script)
// are not the loader (wine64, or wine64-preloader when the preloader runs it).
static int is_final_wine_loader(void) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0 || !getenv("WINELOADERNOEXEC")) return 0;
  exe[n] = '\0';
  const char *name = strrchr(exe, '/') ? strrchr(exe, '/') + 1 : exe;
  return strncmp(name, "wine64", 6) == 0;
}

__attribute__((constructor)) static void grow_heap_over_shared_page(void) {
  const char *report = getenv("HEAP_PROBE_REPORT");
  if (!report || !is_final_wine_loader()) return;
  // O_EXCL: one report per run, from the first loader image that gets here.
  int fd = open(report, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return;
  const char *what;
  if ((uintptr_t)sbrk(0) > kSharedUserData)
    what = "heap starts above the page\n";
  else
    what = brk((void *)(kSharedUserData + 0x2000)) == 0 ? "covered\n" : "refused\n";
  write(fd, what, strlen(what));
  close(fd);
}
