/*
 * Gives tests that link CBvParentalControls directly a way to reach its private helpers and to
 * replace the reader behind its guest check. Each static in CBvParentalControlsTestAccess passes
 * its arguments unchanged to the matching private member or static and returns that result. After
 * SetTokenGroupsReader, IsWindowsGuest judges from whatever groups the given reader supplies.
 * LinkedObject holds the one reference that creation through CreateInstance returns and releases
 * it when it is destroyed. Copying is deleted, so that reference is released exactly once.
 */
#pragma once

#include <windows.h>
#include <comdef.h>

#include <memory>
#include <vector>

#include "BvParentalControls.h"

// The object's private helpers whose public callers come with other methods, and the token
// reader behind its guest check, for tests that link the object directly.
class CBvParentalControlsTestAccess {
public:
    using TokenGroupsReader = CBvParentalControls::TokenGroupsReader;

    static HRESULT PrepareUser(CBvParentalControls& object, BSTR user, long* status)
    {
        return object._PrepareUser(user, status);
    }
    static bool IsWindowsGuest(const CBvParentalControls& object) { return object._IsWindowsGuest(); }
    static void SetTokenGroupsReader(CBvParentalControls& object, TokenGroupsReader reader)
    {
        object.m_readTokenGroups = reader;
    }
    // The shared pointer is returned by value, so the shared state lives at least as long as the
    // test holds it.
    static std::shared_ptr<CBvParentalControlsShared> Shared(const CBvParentalControls& object)
    {
        return object.m_shared;
    }
    static HRESULT PostTask(CBvParentalControls& object, CShimUnifiedThread::Procedure procedure,
                            const std::vector<_variant_t>& arguments)
    {
        return object._PostTask(procedure, arguments);
    }
    static bool ReadCalendar(CBvParentalControls& object, BSTR user, bool& allAllowed, std::vector<_variant_t>& rows)
    {
        return object._ReadCalendar(user, allAllowed, rows);
    }
    static void PublishState(const wchar_t* state) { CBvParentalControls::PublishState(state); }
    static bool GetModulePathFromClsid(const wchar_t* clsid, wchar_t* buffer, int count)
    {
        return CBvParentalControls::_GetModulePathFromClsid(clsid, buffer, count);
    }
    static bool IsProductInLB() { return CBvParentalControls::IsProductInLB(); }
    static bool IsGVSPluginDeletedInLB() { return CBvParentalControls::IsGVSPluginDeletedInLB(); }
};

// An object made through the class's creator, as the class object makes it, linked into the
// test; released when this goes.
class LinkedObject {
public:
    LinkedObject()
    {
        void* raw = nullptr;
        // If creation fails, m_interface stays null and operator bool reports false. Tests should
        // check it before using -> or Object.
        if (SUCCEEDED(CBvParentalControls::CreateInstance(nullptr, IID_IBvParentalControls, &raw)))
            m_interface = static_cast<IBvParentalControls*>(raw);
    }
    ~LinkedObject()
    {
        if (m_interface)
            m_interface->Release();
    }
    LinkedObject(const LinkedObject&) = delete;
    LinkedObject& operator=(const LinkedObject&) = delete;

    explicit operator bool() const { return m_interface != nullptr; }
    IBvParentalControls* operator->() const { return m_interface; }
    // The downcast is valid only while this wrapper still holds its reference.
    CBvParentalControls& Object() const { return *static_cast<CBvParentalControls*>(m_interface); }

private:
    IBvParentalControls* m_interface = nullptr;
};
