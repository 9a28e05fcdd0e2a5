#include "app/session/AppModel.h"

void AppModel::setFontScale(double scale)
{
}

QCoro::Task<> AppModel::saveTranscript()
{
    co_return;
}
