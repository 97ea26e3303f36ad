#pragma once

#include <QString>

namespace mrv {

// A member's description as styled text for the detail page: everything escaped, then the web and
// e-mail addresses found in it turned into links. A link is shown without its scheme, underlined;
// its target is always http(s) or mailto ("www." gets https, an address gets mailto), and a full
// stop that ends an address is left outside the link. Nothing else of the text becomes markup.
QString linkifyDescription(const QString& text);

// Whether a link target may be opened from a description: http, https or mailto only.
bool isOpenableDescriptionLink(const QString& target);

}  // namespace mrv
