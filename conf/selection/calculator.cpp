#include "conf/selection/calculator.h"

Calculator::Totals Calculator::GetTotals() const
{
    std::lock_guard guard(lock);
    return totals;
}
