/*
 * Computes the constant-first coefficients of the polynomial through given points by Newton's
 * divided differences, and evaluates such coefficients by Horner's rule.
 */
#include "fluorometry/interpolation.h"

#include <cmath>
#include <vector>

bool interpolating_polynomial(const double* x, const double* y, std::size_t n,
                              double* coefficients) {
    for (std::size_t i = 0; i < n; ++i)
        coefficients[i] = 0;
    if (n == 0) return true;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
    // Divided differences: c[i] = f[x0..xi].
    std::vector<double> c(y, y + n);
    // The table is updated in place from the top down, so c[i - 1] still holds the previous order
    // when c[i] reads it; for points (0,1), (1,3), (2,7), c goes from 1, 3, 7 to 1, 2, 4 and then
    // to 1, 2, 1.
    for (std::size_t j = 1; j < n; ++j)
        for (std::size_t i = n - 1; i >= j; --i) {
            const double dx = x[i] - x[i - j];
            if (dx == 0) return false;
            c[i] = (c[i] - c[i - 1]) / dx;
        }
    // Newton form to powers of x: p := p * (x - x_k) + c_k, from the highest term down.
    std::vector<double> p(n, 0.0);
    p[0] = c[n - 1];
    std::size_t degree = 0;
    // In that example p goes from 1 to 1 + x and then to 1 + x + x^2.
    for (std::size_t k = n - 1; k-- > 0;) {
        // p * (x - x_k)
        for (std::size_t i = degree + 1; i > 0; --i)
            p[i] = p[i - 1] - x[k] * p[i];
        p[0] = -x[k] * p[0] + c[k];
        ++degree;
    }
    for (std::size_t i = 0; i < n; ++i)
        coefficients[i] = p[i];
    return true;
}

double polynomial_value(const double* coefficients, std::size_t n, double x) {
    double value = 0;
    for (std::size_t i = n; i-- > 0;)
        value = value * x + coefficients[i];
    return value;
}
