#pragma once

#include <vector>

// Cubic spline through knots with strictly increasing positions. Segment i
// covers [x[i], x[i+1]) and evaluates to ((a h + b) h + c) h + y[i] with
// h = x - x[i]. Both ends have a given second derivative of 0 (a natural
// spline); outside the knots the spline continues as a parabola (left: the
// first segment's b0 and c0, right: the slope and curvature at the last
// knot).
class CubicSpline
{
public:
    enum BoundaryKind
    {
        kFirstDerivative = 1,
        kSecondDerivative = 2,
    };

    // x and y of equal size, at least three knots, x strictly increasing.
    // cubic false gives straight segments.
    void SetPoints(const std::vector<double>& x, const std::vector<double>& y, bool cubic = true);
    double Evaluate(double x) const;

    int KnotCount() const { return static_cast<int>(knotX.size()); }

private:
    std::vector<double> knotX, knotY;
    std::vector<double> a, b, c;
    double b0 = 0.0, c0 = 0.0;
    BoundaryKind left = kSecondDerivative, right = kSecondDerivative;
    double leftValue = 0.0, rightValue = 0.0;
    bool forceLinearExtrapolation = false;
};
