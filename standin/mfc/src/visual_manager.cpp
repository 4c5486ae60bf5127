// The visual manager: colours of the framework's controls.
#include <afxvisualmanager.h>

#include <memory>

IMPLEMENT_DYNAMIC(CMFCVisualManager, CObject)

CMFCVisualManager::CMFCVisualManager() = default;
CMFCVisualManager::~CMFCVisualManager() = default;

// The manager is created on the first call and lives until static destruction; every caller gets
// the same pointer.
CMFCVisualManager* CMFCVisualManager::GetInstance() {
  static std::unique_ptr<CMFCVisualManager> instance;
  if (!instance) instance = std::make_unique<CMFCVisualManager>();
  return instance.get();
}

// Group colours follow the system's 3D face and button text colours.
COLORREF CMFCVisualManager::GetPropertyGridGroupColor(CMFCPropertyGridCtrl*) {
  return ::GetSysColor(COLOR_3DFACE);
}

COLORREF CMFCVisualManager::GetPropertyGridGroupTextColor(CMFCPropertyGridCtrl*) {
  return ::GetSysColor(COLOR_BTNTEXT);
}
