#include "core/translation/TranslationRouter.h"

#include "core/translation/TranslationRouting.h"

TranslationRouter::TranslationRouter(TranslationEngineID preferred, bool appleSupported,
                                     std::shared_ptr<TranslationEngine> apple,
                                     std::shared_ptr<TranslationEngine> marian)
    : preferred_(preferred)
    , appleSupported_(appleSupported)
    , apple_(std::move(apple))
    , marian_(std::move(marian))
{
}

QCoro::Task<> TranslationRouter::load()
{
    // Each back end loads on demand.
    co_return;
}

QCoro::Task<> TranslationRouter::unload()
{
    // Hold the engines: the router may be replaced while this runs.
    const auto apple = apple_;
    const auto marian = marian_;
    if (apple) co_await apple->unload();
    co_await marian->unload();
}

QCoro::Task<QString> TranslationRouter::translate(QString text, TranslationLanguage source,
                                                  TranslationLanguage target)
{
    const bool useApple = apple_
        && TranslationRouting::engine(source, target, preferred_, appleSupported_)
            == TranslationEngineID::apple;
    const auto engine = useApple ? apple_ : marian_;
    // Named before it is awaited: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<QString> result = engine->translate(std::move(text), source, target);
    co_return co_await result;
}
