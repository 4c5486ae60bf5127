// Command targets: message-map search and command routing.
#include "thread_state.h"

// Command routing through message maps. Each class's map is an entry table ended by a null pfn,
// plus a getter for the base class's map. FindMessageEntry walks from the derived map to the base
// ones. OnCmdMsg unpacks the message from nCode and either reports the handler or calls it.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The root map: an empty table and no base getter, which ends every chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage,
                                                     UINT nCode, UINT nID) {
  // Messages in 0xC000–0xFFFF are registered ones. Only they can match entries that hold a
  // pnRegistered variable, whose current value is compared.
  const bool registered = nMessage >= 0xC000 && nMessage <= 0xFFFF;
  for (; pMap != nullptr; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->pfn != nullptr; ++e) {
      if (e->pnRegistered != nullptr) {
        if (registered && *e->pnRegistered == nMessage) return e;
        continue;
      }
      if (e->nMessage != nMessage) continue;
      if (nMessage == WM_COMMAND || nMessage == WM_NOTIFY) {
        // Notification codes compare on 16 bits: WM_NOTIFY codes are negative ints.
        if (LOWORD(e->nCode) == LOWORD(nCode) && nID >= e->nID && nID <= e->nLastID) return e;
      } else {
        return e;
      }
    }
  }
  return nullptr;
}

// nCode carries the message in its high word and the code in its low word; a high word of 0 means
// WM_COMMAND.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  UINT nMsg = HIWORD(static_cast<UINT>(nCode));
  UINT code = LOWORD(static_cast<UINT>(nCode));
  if (nMsg == 0) nMsg = WM_COMMAND;
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), nMsg, code, nID);
  if (entry == nullptr) return FALSE;
  // With pHandlerInfo, it only reports the target and entry and does not call the handler.
  if (pHandlerInfo != nullptr) {
    pHandlerInfo->pTarget = this;
    pHandlerInfo->pEntry = entry;
    return TRUE;
  }
  AFX_MSGCALL call{nID, 0, 0, 0};
  auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
  // For WM_NOTIFY, the header and the incoming result go to the handler, and its result is copied
  // back.
  if (nMsg == WM_NOTIFY && notify != nullptr) {
    call.lParam = reinterpret_cast<LPARAM>(notify->pNMHDR);
    call.result = notify->pResult ? *notify->pResult : 0;
  }
  entry->pfn(this, call);
  if (nMsg == WM_NOTIFY && notify != nullptr && notify->pResult != nullptr)
    *notify->pResult = call.result;
  return TRUE;
}

// Asks the application to begin a wait cursor (1); EndWaitCursor passes -1 and RestoreWaitCursor
// 0. Without an application nothing happens.
void CCmdTarget::BeginWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
}

void CCmdTarget::EndWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
}

void CCmdTarget::RestoreWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(0);
}
