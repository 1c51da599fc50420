// Zelvora2007 - IPv4 allocation browser
// What the browsing controller needs of the main window.
#pragma once

#include "IPListView.h"

namespace zelvora {

/// The main window as the browsing controller sees it: the page controls, plus the captions that title
/// the controller's message and input boxes (they follow the interface language).
class BrowseView : public IPListView
{
public:
    virtual QString windowCaption() const = 0;
    virtual QString buttonCaption(Button button) const = 0;
};

} // namespace zelvora
