#pragma once

#include <windows.h>

#include "TextConversion.h"

// While it lives, the text conversions see a machine whose ANSI code page (CP_ACP and
// CP_THREAD_ACP) is the one given; every other identifier keeps its own meaning.
class AnsiCodePageScope {
public:
    explicit AnsiCodePageScope(UINT ansiCodePage)
    {
        s_ansiCodePage = ansiCodePage;
        m_previous = Vantor::internal::SetCodePageResolver(&Resolve);
    }
    ~AnsiCodePageScope() { Vantor::internal::SetCodePageResolver(m_previous); }
    AnsiCodePageScope(const AnsiCodePageScope&) = delete;
    AnsiCodePageScope& operator=(const AnsiCodePageScope&) = delete;

private:
    static UINT Resolve(UINT codePage)
    {
        return codePage == CP_ACP || codePage == CP_THREAD_ACP ? s_ansiCodePage : codePage;
    }

    static inline UINT s_ansiCodePage = 0;
    Vantor::internal::CodePageResolver m_previous = nullptr;
};
