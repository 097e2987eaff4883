#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/loadable_module.h"

namespace bday::platform {

std::string ProgramDirectory() {
  std::vector<char> path(4096);
  const ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a result that fills all 4096 bytes counts as
  // unknown.
  if (size <= 0 || static_cast<std::size_t>(size) >= path.size()) return {};
  std::string program(path.data(), static_cast<std::size_t>(size));
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  // "/usr/bin/tool" gives "/usr/bin"; for "/tool" the slash is at 0 and one character is kept,
  // "/".
  program.resize(slash == 0 ? 1 : slash);
  return program;
}

std::unique_ptr<LoadableModule> LoadableModule::Load(const std::string& path, Failure* failure) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    *failure = {true, false, path + ": no such file"};
    return nullptr;
  }
  // RTLD_LOCAL: its symbols and its libraries' stay out of the program's
  // way; RTLD_NOW: a library it needs that is missing fails the load.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* said = dlerror();
    const std::string words = said != nullptr ? said : path + ": cannot be loaded";
    // The loader names the file it could not load first; one that is not
    // the module and was not found ("LIB: cannot open shared object file:
    // No such file or directory") is a missing library. Short of memory it
    // says "failed to map segment" instead.
    const bool library_missing = !words.starts_with(path) && words.ends_with(std::strerror(ENOENT));
    *failure = {false, library_missing, words};
    return nullptr;
  }
  return std::unique_ptr<LoadableModule>(new LoadableModule(handle));
}

LoadableModule::~LoadableModule() {
  dlclose(handle_);
}

void* LoadableModule::Find(const char* name) const {
  return dlsym(handle_, name);
}

}  // namespace bday::platform
