# Draws the soak's resource counters over the cycles, one panel each, so
# that a leak shows as a slope. Called with csv and png set (gnuplot -e).
set datafile separator ','
stats csv using 1 nooutput
columns = STATS_columns
set terminal pngcairo size 1200,1200 font ',10' noenhanced
set output png
set multiplot layout (columns - 1) / 2, 2 title 'qt52804 soak: resources of the program over the cycles'
set key top left
set grid
set xlabel 'cycle'
do for [c=3:columns] {
    plot csv using 1:c with linespoints pointtype 7 pointsize 0.5 title columnheader(c)
}
unset multiplot
