/*
 * Two independent scope guards share state through file-level variables: one publishes a painter
 * through Target(), the other opens a slot that CapturePaintFailure fills and RethrowCaptured
 * empties.
 */
#include "framework/visual/graphics/PaintRedirect.h"

#include <utility>

#include "framework/runtime/core/Exceptions.h"

namespace PaintRedirect {

namespace {
QPainter* g_target = nullptr;
bool g_capturing = false;
std::exception_ptr g_captured;
}

QPainter* Target() { return g_target; }

TRedirectScope::TRedirectScope(QPainter& target)
{
    // A throwing constructor runs no destructor, so the outer scope's target stays set.
    if (g_target)
        throw Exceptions::Exception("Paint redirection is already active; redirections do not nest");
    g_target = &target;
}

TRedirectScope::~TRedirectScope() { g_target = nullptr; }

TPaintFailureCapture::TPaintFailureCapture()
{
    if (g_capturing)
        throw Exceptions::Exception("Paint failures are already being captured; captures do not nest");
    g_capturing = true;
    g_captured = nullptr;
}

TPaintFailureCapture::~TPaintFailureCapture()
{
    g_capturing = false;
    g_captured = nullptr;
}

void TPaintFailureCapture::RethrowCaptured()
{
    // Emptied before the throw, so a second call does nothing and a later failure can be kept.
    if (std::exception_ptr e = std::exchange(g_captured, nullptr))
        std::rethrow_exception(e);
}

bool CapturePaintFailure(std::exception_ptr failure)
{
    if (!g_capturing)
        return false;
    // Later failures are dropped, yet still count as taken.
    if (!g_captured)
        g_captured = failure;
    return true;
}

}  // namespace PaintRedirect
