# Plots m.csv into m.png: gnuplot m.gp (in this folder)
set datafile separator ','
set terminal pngcairo size 1200,700 noenhanced
set output 'm.png'
set title 'one meaning'
set xlabel 'time (s)'
set grid
set key outside right top
set ylabel 'current (A)'
plot  'm.csv' using 1:2 with lines title 'i(l1)', \
     'm.csv' using 1:3 with lines title 'i(l2)'
