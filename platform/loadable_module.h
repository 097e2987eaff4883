// Code loaded into the running program on demand: a shared module opened by
// its path, and the functions it exports looked up by name. bdayctl keeps
// its PNG renderer, and the image libraries that come with it, in such a
// module, so that only the command that draws pays for loading them.
//
// Only the POSIX build has an implementation (loadable_module_posix.cc):
// the Windows build has no module to load. ProgramDirectory it has
// (new_files_windows.cc).
#ifndef BDAY_PLATFORM_LOADABLE_MODULE_H_
#define BDAY_PLATFORM_LOADABLE_MODULE_H_

#include <memory>
#include <string>

namespace bday::platform {

// The directory that holds the running program's file, as the system
// names it (links resolved); empty when the system cannot say.
std::string ProgramDirectory();

class LoadableModule {
 public:
  struct Failure {
    bool missing = false;  // no file at the path
    // The module is there, but a library it needs is not found; any other
    // failure (a damaged file, no memory to map it) is none of these.
    bool library_missing = false;
    std::string words;  // what went wrong, in the system's words
  };

  // Loads the module at `path` with every symbol it needs resolved now, so
  // that a missing library shows here and not at the first call. Returns
  // nothing on failure and fills *failure.
  static std::unique_ptr<LoadableModule> Load(const std::string& path, Failure* failure);

  ~LoadableModule();  // unloads it: nothing found in it may be used after
  LoadableModule(const LoadableModule&) = delete;
  LoadableModule& operator=(const LoadableModule&) = delete;

  // The address of the function `name` exports, or nullptr when it has
  // none. The caller knows its type.
  [[nodiscard]] void* Find(const char* name) const;

 private:
  explicit LoadableModule(void* handle) : handle_(handle) {}

  void* handle_;
};

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_LOADABLE_MODULE_H_
