/*
 * Keeps one borrowed application pointer behind a mutex, and non-null means ready. The lock covers
 * only reading or writing the pointer, not what a caller later does with the application.
 */
#include "qd_texture_util/texture_evaluator_manager.h"

#include <mutex>

namespace {

std::mutex s_lock;
OfApp* s_app = nullptr;

}  // namespace

void TextureEvaluatorManager::initialize(OfApp& app)
{
    const std::lock_guard<std::mutex> guard(s_lock);
    s_app = &app;
}

void TextureEvaluatorManager::destroy()
{
    const std::lock_guard<std::mutex> guard(s_lock);
    s_app = nullptr;
}

bool TextureEvaluatorManager::is_initialized()
{
    const std::lock_guard<std::mutex> guard(s_lock);
    return s_app != nullptr;
}

OfApp* TextureEvaluatorManager::get_application()
{
    const std::lock_guard<std::mutex> guard(s_lock);
    return s_app;
}
