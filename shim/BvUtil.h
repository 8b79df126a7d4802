#pragma once

#include <windows.h>

#include "UniqueHandle.h"

// The suite's shared utility library "BvUtil.dll", installed outside this product: found beside
// the host process, in the folder the registry names ("bvutil64_install_dir"), or in the newest
// version folder under the suite's common-files folder; loaded, and its exports bound by name.
// One object lives for one method call; destroying it frees the library. Nothing here logs.
class CBvUtil {
public:
    // The exports, in binding order. Only BvIsNTAdmin is called.
    enum Entry : int {
        kBvIsNTAdmin = 52,
        kEntryCount = 53,
    };
    static const char* const kEntryNames[kEntryCount];

    // Non-zero when the calling process runs as an administrator; its argument is always 0.
    using IsNTAdminFunction = int (*)(int reserved);
    // Whether this process may record the folder it found (the registry value lives in HKLM).
    using AdministratorTest = bool (*)(BOOL* notEnabled);

    explicit CBvUtil(AdministratorTest isAdministrator = nullptr) noexcept;
    ~CBvUtil();
    CBvUtil(const CBvUtil&) = delete;
    CBvUtil& operator=(const CBvUtil&) = delete;

    // 0 when the library was found, loaded and bound; 126 (module not found) otherwise. A
    // process running as an administrator records a version folder it found, for next time.
    DWORD Init();
    // Loads the library from `folder`, or from the host executable's folder when null: 2 when
    // the file is not there, else 0 or the loader's error. A copy of that path already loaded
    // in the process is taken (with a reference of this object's own).
    DWORD Load(const wchar_t* folder);
    // Binds every export the held library has; missing ones stay null.
    bool Bind();

    HMODULE Module() const noexcept { return m_module.get(); }
    FARPROC EntryAt(Entry entry) const noexcept { return m_entries[entry]; }
    IsNTAdminFunction BvIsNTAdmin() const noexcept;

    // The suite's common-files folder: "CommonFiles Dir" of HKLM "SOFTWARE\Brevant\QSC" (64-bit
    // view), else the common program-files folder followed by "\Brevant\Platform"; a leading
    // double quote dropped, a trailing backslash added or removed as asked. 87 for no output,
    // 232 when no folder is known, 234 when it does not fit in `count` characters.
    static DWORD GetCommonFilesFolder(wchar_t* output, size_t count, bool trailingBackslash);
    // The sub-folder of `folder` named by the highest version "a,b,c,d" (decimal numbers,
    // compared in order; the first found wins a tie). Only plain folders count: one with any
    // other attribute (hidden, archive...) is passed over.
    static bool FindNewestVersionFolder(const wchar_t* folder, wchar_t* output, size_t count);
    // Copies the text with its terminator: the characters copied, terminator included, or 0
    // (and nothing copied) when it does not fit.
    static size_t CopyText(const wchar_t* source, wchar_t* destination, size_t count);

private:
    DWORD LoadAndBind(const wchar_t* folder);

    const wchar_t* m_fileName = L"BvUtil.dll";
    Vantor::UniqueModule m_module;
    CRITICAL_SECTION m_lock;  // kept for the library's callers; no operation here enters it
    FARPROC m_entries[kEntryCount] = {};
    AdministratorTest m_isAdministrator;
};
