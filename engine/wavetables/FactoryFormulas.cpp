/*
 * Supplies the named factory formulas as one fixed list in menu order. The first entry reuses the
 * store's default formula text rather than a copy of it.
 */
#include "engine/wavetables/FactoryFormulas.h"

#include "engine/wavetables/WaveTableStore.h"

const std::vector<FactoryFormula>& factoryExpressionTables()
{
    // A function-local static is built once on the first call, even under concurrent calls, and
    // returned by reference, so every caller shares this one vector for the rest of the process.
    static const std::vector<FactoryFormula> tables {
        { "init", WaveTableStore::defaultFormula },
        { "ravey", "sin(w*pi)^0.5*(((x/512)*((z*10.1)+0.5)*1024)%4)*0.5" },
        { "almost resonance 1", "sin(w*pi)^1*sin(pi*w+(w*3)^(z*5))" },
        { "almost resonance 2", "sin(pi*w)^0.5*sin(2*pi*w*(0.2+(z^(w*5)))*16)" },
        { "jagged", "(((z+0.5)*x*10.5)%3.3)/4" },
        { "roary", "tfold(5*sin(w*pi)*(w+((x/512)*((z*10.1)+0.5)*1024)%4)*0.5)" },
        { "vocaly", "sqrt(sin(w*pi))*tfold(x*(1+z*7))*sin(w*pi*(1+z)*13)" },
        { "vocaly2", "cos(x*pi/2)*(0.5*sin(((z*7)+1)*3*x)+.20*sin(((z*4)+1)*2*x)+.08*sin((((1-z)*2)+1)*10*x))" },
        { "vocaly3",
          "1.2*cos(x*pi/2)*(0.5*tfold(((z*5.5)+1)*1.3*x)+.20*tfold(((z*1.2*4)+1)*2*x)+.12*tfold(1.2*(((1-z)*2)+1)*10*x))" },
        { "tfold squeal", "tfold((w+2)*sin(w*pi)^1*tri(w+(w*2)^(z*3)))" },
        { "square with pwm", "square(w*(0.51+((1-z)*0.49)))" },
        { "saw squeal", "((saw(w)*50)%((((1-z)*0.8)+0.2)*50))/(50-z*40.)" },
    };
    return tables;
}
