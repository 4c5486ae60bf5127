// Resource ids of the toolbar tests.
#pragma once

#define IDR_TEST_TOOLBAR 0xB700
#define IDR_TEST_ONLY_IN_PROGRAM 0xB710
#define IDR_TEST_MENU 0xB720
#define IDR_TEST_BIG_MENU 0xB721  // 128 items
#define IDR_TEST_ACCEL 0xB730

// Command ids run one after another from 0xB741 to 0xB748, above every resource id above, so no
// command id equals a resource id.
#define ID_TEST_ALPHA 0xB741
#define ID_TEST_BETA 0xB742
#define ID_TEST_GAMMA 0xB743
#define ID_TEST_NOTIP 0xB744
#define ID_TEST_MENUTIP 0xB745
#define ID_TEST_ITEM1 0xB746
#define ID_TEST_ITEM2 0xB747
#define ID_TEST_ITEM3 0xB748
