#pragma once

#include "detection/EtaEstimator.h"

namespace zul::test {

// Rates of round figures for tests whose expected estimates were worked out
// by hand, so that they do not follow the starting rates, which are measured
// on this platform.
inline void useExampleRates(EtaEstimator& eta, EtaEstimator::Kind kind) {
    const bool scan = kind == EtaEstimator::Kind::Scan;
    eta.estStartupRate = scan ? 40000000.0 : 5.0;
    eta.estDataLoadingRate = 12.5;
    eta.estScanRate = scan ? 70000.0 : 5.0;
    eta.estHashRate = scan ? 1.0 : 0.0;
    eta.estTaggingRate = scan ? 11.0 : 3.0;
    eta.estVozarEzRate = scan ? 9.0 : 1.0;
    eta.estFinalizingRate = scan ? 1000000.0 : 1.0;
}

}  // namespace zul::test
