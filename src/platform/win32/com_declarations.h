// COM declarations that the MinGW headers lack, written from the platform's documentation:
// the Task Scheduler's COM-handler action and its logon and boot triggers (their methods in
// vtable order after the interface they extend), and the MSXML 6 class and interface
// identifiers that no import library defines.
#pragma once

#include <windows.h>

#include <msxml2.h>
#include <taskschd.h>

struct IComHandlerAction : public IAction {
  virtual HRESULT STDMETHODCALLTYPE get_ClassId(BSTR* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ClassId(BSTR clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Data(BSTR* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Data(BSTR data) = 0;
};
__CRT_UUID_DECL(IComHandlerAction, 0x6d2fd252, 0x75c5, 0x4f66, 0x90, 0xba, 0x2a, 0x7d, 0x8c, 0xc3,
                0x03, 0x9f)

struct ILogonTrigger : public ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
__CRT_UUID_DECL(ILogonTrigger, 0x72dade38, 0xfae4, 0x4b3e, 0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0,
                0x2b, 0x1c)

struct IBootTrigger : public ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
};
__CRT_UUID_DECL(IBootTrigger, 0x2a9c35da, 0xd357, 0x41f4, 0xbb, 0xc1, 0x20, 0x7a, 0xc1, 0xb1,
                0xf3, 0xcb)

namespace wisp::platform::win32 {

// CLSID_DOMDocument60 and IID_IXMLDOMDocument2.
inline constexpr GUID kDomDocument60Class = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
inline constexpr GUID kXmlDomDocument2Interface = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

}  // namespace wisp::platform::win32
