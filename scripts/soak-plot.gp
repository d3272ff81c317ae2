# Draws the soak's resource counters over the cycles, one panel each, so
# that a leak shows as a slope. Called with csv and png set (gnuplot -e).
set datafile separator ','
set terminal pngcairo size 1200,900 font ',10'
set output png
set multiplot layout 3,2 title 'qt52804 soak: resources of the program over the cycles'
set key top left
set grid
set xlabel 'cycle'
do for [c=3:8] {
    plot csv using 1:c with linespoints pointtype 7 pointsize 0.5 title columnheader(c)
}
unset multiplot
