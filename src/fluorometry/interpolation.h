// Coefficients of interpolating polynomials, computed through Newton's divided differences
// (stable for the few points of a calibration curve, unlike the master-polynomial method).
#pragma once

#include <cstddef>

// Fills coefficients[0..n-1] (constant term first) of the polynomial of degree n - 1 through
// (x[i], y[i]). false when two x are equal or a value is not finite; coefficients are then 0.
bool interpolating_polynomial(const double* x, const double* y, std::size_t n,
                              double* coefficients);
// Value of the polynomial with the given coefficients (constant term first) at x.
double polynomial_value(const double* coefficients, std::size_t n, double x);
