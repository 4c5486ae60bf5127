// Resource ids of the toolbar benchmark.
#pragma once

#define IDR_BENCH_MENU 0xB800
