// RunChild on Windows: CreateProcessW, its standard input this process's,
// its standard output this process's standard error, and its standard error
// a pipe that this process reads to its end.
#include <windows.h>

#include <string>

#include "hosts/calls_windows.h"
#include "hosts/host_windows.h"
#include "platform/child_process.h"

namespace bday::platform {

namespace {

// `arg` as the C runtime's parser of a command line takes it back whole:
// in quotes, a quote escaped, and backslashes doubled where a quote follows
// them (the closing one too).
std::wstring QuotedArgument(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::string Words(DWORD error) {
  return hosts::WindowsCodeWords(static_cast<int>(error));
}

}  // namespace

ChildEnd RunChild(const std::string& program, const std::function<void(std::string_view)>& each) {
  ChildEnd end;
  std::wstring wide;
  if (!hosts::WideName(program, &wide)) {
    end.failure = Words(ERROR_INVALID_NAME);
    return end;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherited, 0)) {
    end.failure = Words(::GetLastError());
    return end;
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);  // the child has the write end only
  // Standard input and standard error, as this process has them, made ones
  // the child inherits.
  const auto inherited_copy = [](DWORD which) {
    HANDLE copy = nullptr;
    HANDLE own = ::GetStdHandle(which);
    if (own != nullptr && own != INVALID_HANDLE_VALUE &&
        !::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      copy = nullptr;
    }
    return copy;
  };
  HANDLE input = inherited_copy(STD_INPUT_HANDLE);
  HANDLE output = inherited_copy(STD_ERROR_HANDLE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::wstring command_line = QuotedArgument(wide);
  const BOOL created = ::CreateProcessW(wide.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
  const DWORD create_error = ::GetLastError();
  ::CloseHandle(write_end);
  if (input != nullptr) ::CloseHandle(input);
  if (output != nullptr) ::CloseHandle(output);
  if (!created) {
    ::CloseHandle(read_end);
    end.failure = Words(create_error);
    return end;
  }
  ::CloseHandle(process.hThread);
  end.started = true;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const std::string_view piece(buffer, got);
    end.output += piece;
    if (each) each(piece);
  }
  ::CloseHandle(read_end);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) end.exit_status = static_cast<int>(code);
  ::CloseHandle(process.hProcess);
  return end;
}

}  // namespace bday::platform
