#include "changes/system_changes.h"

#include <cstring>

#include "changes/as_listed.h"
#include "model/registry_places.h"
#include "platform/file_handles.h"
#include "platform/file_system.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "platform/registry_writes.h"
#include "platform/service_manager.h"
#include "platform/services.h"
#include "platform/task_scheduler.h"
#include "platform/vocabulary.h"
#include "startup/hold_store.h"
#include "startup/scheduled_tasks.h"

namespace wisp::changes {

namespace {

using platform::FileHandle;
using platform::RegistryKey;
using platform::UniqueFileHandle;
using platform::UniqueRegistryKey;
using platform::UniqueServiceHandle;
namespace error = platform::error;

constexpr uint32_t kValueAccess = platform::key_access::kQueryValue |
                                  platform::key_access::kSetValue;

// The last error of a failed read or write, or `fallback` when the call left none.
uint32_t FailureOr(uint32_t result, uint32_t fallback) {
  return result != error::kSuccess ? result : fallback;
}

uint32_t Win32CodeOf(uint32_t status) { return Win32CodeOfStatus(status); }

// Deletes the value of exactly this name: a name with a NUL inside is another value than the
// shorter name before it, which a terminated name would delete instead.
uint32_t DeleteValueExact(RegistryKey key, TextView valueName) {
  return Win32CodeOf(platform::RegWrites().DeleteValueKey(key, valueName));
}

// Writes the entry's record with `data` to the hold before anything leaves the system.
uint32_t HoldBeforeRemoving(StartupEntry& entry, const std::vector<uint8_t>& data,
                            Text* recordName) {
  const uint32_t written = WriteHeldEntry(entry, data, recordName);
  return written == error::kSuccess ? written : HoldFailure(written);
}

// Drops the record of a removal that did not happen; the value or file is still in place, so
// a record left behind by a failure here only shows the entry twice at the next start.
void DropUnusedRecord(const StartupEntry& entry, const Text& recordName) {
  (void)RemoveHeldRecord(recordName, HoldPlaceFor(entry));
}

uint32_t DisableValue(StartupEntry& entry) {
  UniqueRegistryKey key;
  if (uint32_t opened = platform::Reg().OpenKey(entry.rootKey, entry.location, kValueAccess,
                                                key.put());
      opened != error::kSuccess)
    return opened;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (uint32_t read = ReadValueExact(key.get(), entry.valueName, &type, &data);
      read != error::kSuccess)
    return read;
  // The record keeps the value as it is now, also when it changed since it was listed: then
  // its command, as the record, the clipboard and the row show it, is the one read now too.
  const bool changed = type != entry.valueType || ListedCommandOf(data) != entry.command;
  const uint32_t shownType = entry.valueType;
  if (changed) {
    AdoptValueAsItIs(entry, type, data);
  }
  entry.valueType = type;
  auto keepShown = [&] {
    if (!changed) entry.valueType = shownType;
  };
  Text recordName;
  if (uint32_t held = HoldBeforeRemoving(entry, data, &recordName); held != error::kSuccess) {
    keepShown();
    return held;
  }
  if (uint32_t deleted = DeleteValueExact(key.get(), entry.valueName); deleted != error::kSuccess) {
    keepShown();
    DropUnusedRecord(entry, recordName);
    return deleted;
  }
  entry.savedData = std::move(data);
  entry.heldRecord = std::move(recordName);
  return error::kSuccess;
}

// The whole file, its creation and last-write times; a file above the limit is refused.
uint32_t ReadWholeFile(const Text& path, std::vector<uint8_t>* bytes, uint64_t* creation,
                       uint64_t* lastWrite) {
  platform::FileHandles& io = platform::FileIo();
  UniqueFileHandle file;
  if (uint32_t opened = io.OpenFile(path, platform::file_access::kGenericRead,
                                    platform::file_share::kRead,
                                    platform::file_disposition::kOpenExisting,
                                    platform::attribute::kNormal, file.put());
      opened != error::kSuccess)
    return opened;
  uint64_t size = 0;
  if (uint32_t sized = io.GetFileSize(file.get(), &size); sized != error::kSuccess) return sized;
  if (size > kMaxHeldFileBytes) return error::kFileTooLarge;
  bytes->assign(static_cast<size_t>(size), 0);
  uint32_t read = 0;
  uint32_t result = size == 0 ? error::kSuccess
                              : io.ReadFile(file.get(), bytes->data(),
                                            static_cast<uint32_t>(size), &read);
  if (result != error::kSuccess || read < size) return FailureOr(result, error::kReadFault);
  return io.GetFileTime(file.get(), creation, nullptr, lastWrite);
}

uint32_t DisableFile(StartupEntry& entry) {
  std::vector<uint8_t> bytes;
  uint64_t creation = 0;
  uint64_t lastWrite = 0;
  if (uint32_t read = ReadWholeFile(entry.location, &bytes, &creation, &lastWrite);
      read != error::kSuccess)
    return read;
  uint32_t attributes = 0;
  if (uint32_t got = platform::Files().GetFileAttributes(entry.location, &attributes);
      got != error::kSuccess)
    return got;
  // The record keeps the file as it is now; one that is not the file listed any more is
  // also shown (and recorded) by what it is now.
  if (bytes.size() != entry.fileSize || lastWrite != entry.lastWriteTime) AdoptFileAsItIs(entry);
  const uint32_t shownAttributes = entry.fileAttributes;
  const uint64_t shownCreation = entry.creationTime;
  const uint64_t shownLastWrite = entry.lastWriteTime;
  entry.fileAttributes = attributes;
  entry.creationTime = creation;
  entry.lastWriteTime = lastWrite;
  auto keepShown = [&] {
    entry.fileAttributes = shownAttributes;
    entry.creationTime = shownCreation;
    entry.lastWriteTime = shownLastWrite;
  };
  Text recordName;
  if (uint32_t held = HoldBeforeRemoving(entry, bytes, &recordName); held != error::kSuccess) {
    keepShown();
    return held;
  }
  platform::FileHandles& io = platform::FileIo();
  const bool readOnly = (attributes & platform::attribute::kReadOnly) != 0;
  if (readOnly) {
    if (uint32_t cleared = io.SetFileAttributes(entry.location,
                                                attributes & ~platform::attribute::kReadOnly);
        cleared != error::kSuccess) {
      keepShown();
      DropUnusedRecord(entry, recordName);
      return cleared;
    }
  }
  if (uint32_t deleted = io.DeleteFile(entry.location); deleted != error::kSuccess) {
    // The file stays; so does its read-only bit.
    if (readOnly) (void)io.SetFileAttributes(entry.location, attributes);
    keepShown();
    DropUnusedRecord(entry, recordName);
    return deleted;
  }
  entry.savedData = std::move(bytes);
  entry.heldRecord = std::move(recordName);
  return error::kSuccess;
}

uint32_t EnableValue(StartupEntry& entry) {
  UniqueRegistryKey key;
  if (uint32_t created = platform::RegWrites().CreateKey(entry.rootKey, entry.location,
                                                         kValueAccess, key.put(), nullptr);
      created != error::kSuccess)
    return created;
  uint32_t type = 0;
  std::vector<uint8_t> existing;
  const uint32_t found = ReadValueExact(key.get(), entry.valueName, &type, &existing);
  if (found == error::kSuccess) return error::kAlreadyExists;
  // Anything but "no such value" means the name could not be looked at: write nothing.
  if (found != error::kFileNotFound) return found;
  return Win32CodeOf(platform::RegWrites().SetValueKey(
      key.get(), entry.valueName, entry.valueType,
      entry.savedData.empty() ? nullptr : entry.savedData.data(),
      static_cast<uint32_t>(entry.savedData.size())));
}

// Creates the file only if none of that name exists. A Startup folder that is gone (removed by
// hand, a profile cleaned up) is made again first, as Windows makes it, one level only: a
// missing folder above it is not this file's to make.
uint32_t CreateNewFile(const Text& path, UniqueFileHandle* file) {
  platform::FileHandles& io = platform::FileIo();
  auto create = [&] {
    return io.OpenFile(path, platform::file_access::kGenericWrite, platform::file_share::kNone,
                       platform::file_disposition::kCreateNew, platform::attribute::kNormal,
                       file->put());
  };
  const uint32_t created = create();
  if (created != error::kPathNotFound) return created;
  const uint32_t made = platform::Files().CreateFolder(ParentFolder(path));
  if (made != error::kSuccess && made != error::kAlreadyExists) return error::kPathNotFound;
  return create();
}

uint32_t EnableFile(StartupEntry& entry) {
  platform::FileHandles& io = platform::FileIo();
  UniqueFileHandle file;
  if (uint32_t created = CreateNewFile(entry.location, &file); created != error::kSuccess)
    return created;
  uint32_t written = 0;
  const auto size = static_cast<uint32_t>(entry.savedData.size());
  const uint32_t result =
      size == 0 ? error::kSuccess
                : io.WriteFile(file.get(), entry.savedData.data(), size, &written);
  if (result != error::kSuccess || written < size) {
    // No partial file is left where the whole one belongs.
    file.reset();
    (void)io.DeleteFile(entry.location);
    return FailureOr(result, error::kWriteFault);
  }
  // The times are the file's own again; a failure to set them or the attributes leaves a
  // complete file, which is what matters.
  (void)io.SetFileTime(file.get(), &entry.creationTime, nullptr, &entry.lastWriteTime);
  file.reset();
  (void)io.SetFileAttributes(entry.location, entry.fileAttributes);
  return error::kSuccess;
}

// The service opened with `access` through a manager connection; both close with the owners.
uint32_t OpenService(const Text& name, uint32_t access, UniqueServiceHandle* manager,
                     UniqueServiceHandle* service) {
  platform::ServiceManager& scm = platform::ServiceControl();
  if (uint32_t opened = scm.OpenManager(platform::service_access::kManagerConnect, manager->put());
      opened != error::kSuccess)
    return opened;
  return scm.OpenNamedService(manager->get(), name, access, service->put());
}

// The folder part of a task path ("\" for a task of the root) and its name.
void SplitTaskPath(const Text& path, Text* folder, Text* name) {
  const size_t slash = path.rfind(u'\\');
  if (slash == Text::npos) {
    *folder = u"\\";
    *name = path;
    return;
  }
  *folder = slash == 0 ? Text(u"\\") : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

}  // namespace

uint32_t DisableEntry(StartupEntry& entry) {
  uint32_t result = error::kNotSupported;
  if (IsHeldValueSource(entry.source)) {
    result = DisableValue(entry);
  } else if (IsFolderSource(entry.source)) {
    result = DisableFile(entry);
  }
  if (result != error::kSuccess) return result;
  entry.enabled = 0;
  entry.removedThisSession = 1;
  return error::kSuccess;
}

uint32_t EnableEntry(StartupEntry& entry) {
  if (!IsHeldValueSource(entry.source) && !IsFolderSource(entry.source))
    return error::kNotSupported;
  if (!entry.removedThisSession) return error::kSuccess;
  const uint32_t result = IsHeldValueSource(entry.source) ? EnableValue(entry) : EnableFile(entry);
  if (result != error::kSuccess) return result;
  // The value or file is back: only now may its record go. One that cannot be removed shows
  // the entry as held again at the next start, where it can be deleted; nothing is lost.
  if (!entry.heldRecord.empty()) (void)RemoveHeldRecord(entry.heldRecord, HoldPlaceFor(entry));
  entry.heldRecord.clear();
  entry.enabled = 1;
  entry.removedThisSession = 0;
  std::vector<uint8_t>().swap(entry.savedData);
  return error::kSuccess;
}

uint32_t SetServiceStartType(const Text& serviceName, bool enable, bool delayed) {
  UniqueServiceHandle manager;
  UniqueServiceHandle service;
  if (uint32_t opened = OpenService(serviceName,
                                    platform::service_access::kQueryConfig |
                                        platform::service_access::kChangeConfig,
                                    &manager, &service);
      opened != error::kSuccess)
    return opened;
  platform::ServiceManager& scm = platform::ServiceControl();
  const uint32_t startType = enable ? platform::service_start::kAuto
                                    : platform::service_start::kDisabled;
  if (uint32_t changed = scm.ChangeStartType(service.get(), startType); changed != error::kSuccess)
    return changed;
  if (enable && delayed) {
    if (uint32_t set = scm.SetDelayedAutoStart(service.get(), true); set != error::kSuccess)
      return DelayedStartFailure(set);
  }
  return error::kSuccess;
}

int32_t SetTaskEnabled(const Text& taskPath, bool enabled) {
  platform::TaskService* service = nullptr;
  if (int32_t connected = TaskSchedulerConnection(&service);
      !platform::hresult::Succeeded(connected))
    return connected;
  std::unique_ptr<platform::TaskFolder> root;
  if (int32_t got = service->GetFolder(u"\\", &root); !platform::hresult::Succeeded(got))
    return got;
  std::unique_ptr<platform::RegisteredTask> task;
  if (int32_t found = root->GetTask(taskPath, &task); !platform::hresult::Succeeded(found))
    return found;
  return task->SetEnabled(enabled);
}

uint32_t DeleteEntry(StartupEntry& entry) {
  const bool value =
      IsRunKeySource(entry.source) || (IsPlaceSource(entry.source) && CanDeleteSource(entry.source));
  if (!value && !IsFolderSource(entry.source)) return error::kNotSupported;
  if (entry.removedThisSession) {
    // Nothing of it is left in the system: deleting it drops its record.
    if (entry.heldRecord.empty()) return error::kSuccess;
    const uint32_t dropped = RemoveHeldRecord(entry.heldRecord, HoldPlaceFor(entry));
    if (dropped != error::kSuccess) return HoldRemovalFailure(dropped);
    entry.heldRecord.clear();
    return error::kSuccess;
  }
  if (value) {
    UniqueRegistryKey key;
    if (uint32_t opened = platform::Reg().OpenKey(entry.rootKey, entry.location,
                                                  platform::key_access::kSetValue, key.put());
        opened != error::kSuccess)
      return opened;
    return DeleteValueExact(key.get(), entry.valueName);
  }
  platform::FileHandles& io = platform::FileIo();
  uint32_t attributes = 0;
  const bool known = platform::Files().GetFileAttributes(entry.location, &attributes) ==
                     error::kSuccess;
  const bool readOnly = known && (attributes & platform::attribute::kReadOnly) != 0;
  if (readOnly) {
    (void)io.SetFileAttributes(entry.location, attributes & ~platform::attribute::kReadOnly);
  }
  const uint32_t deleted = io.DeleteFile(entry.location);
  if (deleted != error::kSuccess && readOnly) {
    (void)io.SetFileAttributes(entry.location, attributes);  // the file stays, and so its bit
  }
  return deleted;
}

int32_t DeleteTask(const Text& taskPath) {
  Text folderPath;
  Text name;
  SplitTaskPath(taskPath, &folderPath, &name);
  platform::TaskService* service = nullptr;
  if (int32_t connected = TaskSchedulerConnection(&service);
      !platform::hresult::Succeeded(connected))
    return connected;
  std::unique_ptr<platform::TaskFolder> folder;
  if (int32_t got = service->GetFolder(folderPath, &folder); !platform::hresult::Succeeded(got))
    return got;
  return folder->DeleteTask(name, 0);
}

uint32_t DeleteService(const Text& serviceName) {
  UniqueServiceHandle manager;
  UniqueServiceHandle service;
  if (uint32_t opened = OpenService(serviceName, platform::service_access::kDelete, &manager,
                                    &service);
      opened != error::kSuccess)
    return opened;
  return platform::ServiceControl().DeleteService(service.get());
}

}  // namespace wisp::changes
