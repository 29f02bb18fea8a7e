// A GCC plugin that loads one of AFL++'s GCC plugins (AFL_REAL_PLUGIN) for a compiler whose
// configure line differs from the one the plugin was built against. Debian's afl++ 4.04c was
// built with gcc 12.2.0-14, and gcc 12.2.0-14+deb12u1 only changed the package version and build
// path in that line, which makes the plugin's version check refuse an ABI-identical compiler.
// Built by fuzz/run_afl.sh only, with AFL_REAL_PLUGIN and AFL_PLUGIN_CONFIGURE defined.
#include <dlfcn.h>
#include <gcc-plugin.h>
#include <stdio.h>

// GCC refuses plugins that do not declare this.
int plugin_is_GPL_compatible;

// Hands over to the real plugin, presenting GCC's version with the configure line it expects.
int plugin_init(struct plugin_name_args* info, struct plugin_gcc_version* version) {
  void* real = dlopen(AFL_REAL_PLUGIN, RTLD_NOW | RTLD_GLOBAL);
  if (real == nullptr) {
    fprintf(stderr, "afl plugin shim: %s\n", dlerror());
    return 1;
  }
  void* symbol = dlsym(real, "plugin_init");
  if (symbol == nullptr) {
    fprintf(stderr, "afl plugin shim: no plugin_init in %s\n", AFL_REAL_PLUGIN);
    return 1;
  }
  static char configure[] = AFL_PLUGIN_CONFIGURE;
  struct plugin_gcc_version presented = *version;
  presented.configuration_arguments = configure;
  return reinterpret_cast<plugin_init_func>(symbol)(info, &presented);
}
