// The web-process side of handing long text answers to the main UI page (see page_delivery.cpp).
#pragma once

#include <webkit/webkit-web-process-extension.h>

namespace murmuro::gtk {

void attach_page_delivery(WebKitWebPage* page);

}  // namespace murmuro::gtk
