#include "director/Scheduler.h"

namespace director {

Token::~Token()
{
    scheduler_.remove_token(*this);
}

} // namespace director
