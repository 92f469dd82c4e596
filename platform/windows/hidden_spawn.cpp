/*
 * Runs a child process inside one job object that lasts as long as this process. A spawn first
 * makes sure of the job, then lists the handles to pass on, creates the child suspended, puts it
 * in the job and only then lets it run. A failure at one of these steps comes back as the system's
 * error text, and a child already created is killed first. Two helpers supply handles that fit as
 * the child's standard streams.
 */
#include "platform/windows/hidden_spawn.h"

#include <algorithm>
#include <memory>

#include "platform/windows/command_line.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace {

struct ProcessJob {
  HANDLE job = nullptr;
  DWORD error = ERROR_SUCCESS;
};

ProcessJob create_kill_on_close_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) return {nullptr, ::GetLastError()};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    // Read before CloseHandle, which may replace the thread's last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(job);
    return {nullptr, error};
  }
  return {job, ERROR_SUCCESS};
}

// One job for the whole process, never closed by us: its last handle closes when this process
// ends, and the system then kills every process in it. The handle is not inheritable, so no child
// can keep the job alive.
const ProcessJob& process_job() {
  // Made at the first spawn. A failure is kept as well: later spawns report the same error without
  // another try.
  static const ProcessJob job = create_kill_on_close_job();
  return job;
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    ::DeleteProcThreadAttributeList(list);
    ::operator delete(list);
  }
};
using AttributeList = std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// An attribute list naming the only handles the child may inherit. `handles` must outlive it.
Result<AttributeList> inherit_only(std::vector<HANDLE>& handles) {
  // This first call is meant to fail: it only reports the bytes needed for a list with one
  // attribute.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::operator new(size));
  if (!::InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
    const std::string error = last_error_text();
    ::operator delete(raw);
    return fail(error);
  }
  // Owned only from here on, since the deleter must not run on a list that was never initialized.
  AttributeList list(raw);
  if (!::UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
    return fail(last_error_text());
  return list;
}

// Output and error may be the same handle, and a handle listed twice makes CreateProcessW fail.
// With A as input and B as both output and error, the list is A, B.
std::vector<HANDLE> distinct(const ChildStdio& stdio) {
  std::vector<HANDLE> handles;
  for (HANDLE handle : {stdio.input, stdio.output, stdio.error})
    if (is_kernel_handle(handle) && std::ranges::find(handles, handle) == handles.end()) handles.push_back(handle);
  return handles;
}

// TerminateProcess returns before the process is gone, hence the wait.
void kill_unstarted(const UniqueHandle& process) {
  ::TerminateProcess(process.get(), 1);
  ::WaitForSingleObject(process.get(), INFINITE);
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

}  // namespace

Result<SpawnedProcess> spawn_hidden(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const ChildStdio& stdio) {
  const ProcessJob& job = process_job();
  if (!job.job) return fail(system_error_text(job.error));
  std::vector<HANDLE> handles = distinct(stdio);
  auto attributes = inherit_only(handles);
  if (!attributes) return fail(attributes.error());

  STARTUPINFOEXW startup{};
  // The size of the whole extended structure, as EXTENDED_STARTUPINFO_PRESENT requires.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdio.input;
  startup.StartupInfo.hStdOutput = stdio.output;
  startup.StartupInfo.hStdError = stdio.error;
  startup.lpAttributeList = attributes->get();
  // A named, writable string, because CreateProcessW may modify the command line in place.
  std::wstring command_line = make_command_line(program, arguments);
  // Suspended until it is in the job, so nothing it starts can escape the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  PROCESS_INFORMATION started{};
  // Inheritance must be on (TRUE) for the handle list to work; the list then narrows it to
  // `handles`.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup.StartupInfo, &started))
    return fail(last_error_text());
  UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  // ResumeThread returns the earlier suspend count, or -1 on failure, and is reached only once the
  // child is in the job.
  if (!::AssignProcessToJobObject(job.job, process.get()) || ::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    // Taken before the kill, whose calls could replace the last error.
    const std::string error = last_error_text();
    kill_unstarted(process);
    return fail(error);
  }
  return SpawnedProcess{std::move(process), started.dwProcessId};
}

UniqueHandle open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  return UniqueHandle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

UniqueHandle inheritable_standard_input() {
  const HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  // A duplicate, so this program's own handle keeps its inherit flag and stays open when the copy
  // is closed.
  if (is_kernel_handle(own) &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return UniqueHandle(copy);
  return open_null_device(GENERIC_READ);
}

}  // namespace quillon::platform
