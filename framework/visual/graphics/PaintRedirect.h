// Paint redirection: a process-wide scope during which our own controls paint into a given
// painter instead of their windows; and a scope that takes the failures of our painting.  The transition renderer opens it to take the look of a
// control whose paint handler ignores the target it is handed and draws on its own window.
// Only painting that goes through the framework's canvas (TControl::Paint) is redirected;
// Qt's own widgets and other foreign painting are not.  Scopes do not nest.
// User-interface thread only.
//
// Decisions: docs/effects.md, section "Display services and rendering for the transitions".
#pragma once

#include <QPainter>

#include <exception>

namespace PaintRedirect {

// The painter that window paints are redirected to, or nullptr outside a scope.
QPainter* Target();

// Redirects every paint of our controls to target while it lives; the previous state (no
// redirection) comes back when it goes, also when an exception passes.
// Exceptions::Exception while another scope is open.
class TRedirectScope {
public:
    explicit TRedirectScope(QPainter& target);
    ~TRedirectScope();
    TRedirectScope(const TRedirectScope&) = delete;
    TRedirectScope& operator=(const TRedirectScope&) = delete;
};

// Takes the exceptions that our controls' painting throws while it lives (the first is kept),
// instead of their being reported after the paint: a renderer that paints controls into a
// bitmap hands them to its caller.  Scopes do not nest (an inner one throws).
class TPaintFailureCapture {
public:
    TPaintFailureCapture();
    ~TPaintFailureCapture();
    TPaintFailureCapture(const TPaintFailureCapture&) = delete;
    TPaintFailureCapture& operator=(const TPaintFailureCapture&) = delete;
    // Throws the first captured exception, if any (and forgets it).
    void RethrowCaptured();
};
// Hands failure to the open capture scope; false when none is open (the caller reports it).
bool CapturePaintFailure(std::exception_ptr failure);

}  // namespace PaintRedirect
