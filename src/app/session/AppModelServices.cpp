#include "app/session/AppModelServices.h"

AppModelServices AppModelServices::standard()
{
    return {};
}
