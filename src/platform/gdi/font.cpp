#include "gdi/gdi_internal.h"
namespace plat { GdiObject* StockFont() { return nullptr; } }
