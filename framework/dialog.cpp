/*
 * Routes dialog messages to virtual methods that derived dialogs can override. WM_INITDIALOG
 * reaches OnInitDialog, whose default runs the data exchange with false; IDOK runs it with true
 * before ending the dialog, and IDCANCEL skips it.
 */
#include "framework/dialog.h"

#include "framework/win_defs.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  // The exchange runs again on OK, and the null test keeps an attached control from being
  // subclassed twice.
  if (control.m_hWnd == nullptr) control.SubclassDlgItem(id, exchange->m_pDlgWnd);
}

CDialog::CDialog(int templateId, const DialogTemplate* description, CWnd* parent)
    : m_nIDHelp(templateId), m_lpDialogTemplate(description), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  // Derived parts are already destroyed here, so virtual calls made during DestroyWindow no longer
  // reach their overrides.
  if (m_hWnd != nullptr) DestroyWindow();
}

bool CDialog::Create() {
  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  return CreateDialogWindow(m_nIDHelp, m_lpDialogTemplate, parent);
}

void CDialog::EndDialog(int result) { platform::EndDialog(m_hWnd, result); }

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnInitDialog() { return UpdateData(false); }

void CDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

intptr_t CDialog::HandleInitDialog(uintptr_t, intptr_t) { return OnInitDialog() ? 1 : 0; }
