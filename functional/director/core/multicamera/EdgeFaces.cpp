/*
 * Measures the spread between the centres of the outermost faces, and takes a default left face to
 * mean there are none.
 */
#include "director/EdgeFaces.h"

namespace director::detail {

float EdgeFaces::azimuthSpread() const
{
    return left.getPosition().azimuth() - right.getPosition().azimuth();
}

float EdgeFaces::elevationSpread() const
{
    return top.getPosition().elevation() - bottom.getPosition().elevation();
}

bool EdgeFaces::isEmpty() const
{
    return left == ObjectDetectionGlobal();
}

} // namespace director::detail
