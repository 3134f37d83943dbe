#pragma once

#include <vector>

// Square matrix with one diagonal above and one below the main diagonal, and
// the solver the cubic spline uses: every row is scaled so that its diagonal
// element becomes 1 (the reciprocal of the element before scaling is kept),
// then eliminated without pivoting, then solved forward and backward.
class BandMatrix
{
public:
    explicit BandMatrix(int size = 0);

    void Resize(int size);
    int Size() const { return static_cast<int>(diagonal.size()); }

    // Element (row, column); only |row - column| <= 1 is stored.
    double& At(int row, int column);
    double At(int row, int column) const;

    // Solves A x = b in place of the matrix (A is decomposed on the call).
    std::vector<double> Solve(const std::vector<double>& b);

private:
    void Decompose();
    std::vector<double> SolveLower(const std::vector<double>& b) const;
    std::vector<double> SolveUpper(const std::vector<double>& b) const;

    std::vector<double> upper;    // upper[i] = A(i, i + 1)
    std::vector<double> diagonal; // diagonal[i] = A(i, i)
    std::vector<double> lower;    // lower[i] = A(i, i - 1)
    std::vector<double> savedReciprocal;
    double zero = 0.0;
};
