// CDialog: a modeless dialog made from a template. Creation hooks the dialog window before
// WM_INITDIALOG, so OnInitDialog runs inside Create; its default runs the data exchange,
// which attaches member controls to the template's controls (DDX_Control).
//
// Threads: [main-thread] only.
#pragma once
#include "framework/window.h"

struct DialogTemplate;
class CDialog;

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, bool saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  bool m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Attaches control to the dialog's control with the given identifier, once.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  // templateId: the template resource in the module (Windows); description: the same
  // template as data (headless backend).
  CDialog(int templateId, const DialogTemplate* description, CWnd* parent = nullptr);
  // Destroys the window if it still exists.
  ~CDialog() override;

  // Creates the modeless window, hidden unless the template says otherwise. True when the
  // window exists afterwards.
  bool Create();
  // Ends the dialog with a result; a modeless dialog is hidden, not destroyed.
  void EndDialog(int result);
  bool UpdateData(bool saveAndValidate);

  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  int m_nIDHelp;  // the template identifier
  const DialogTemplate* m_lpDialogTemplate;
  CWnd* m_pParentWnd;

 protected:
  virtual void DoDataExchange(CDataExchange* exchange);
  intptr_t HandleInitDialog(uintptr_t focusWindow, intptr_t initParam);
  DECLARE_MESSAGE_MAP()
};
