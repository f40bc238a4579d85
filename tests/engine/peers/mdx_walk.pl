#!/usr/bin/perl
# Walks tags of an MDX file with libdbd-xbase-perl's XBase::Index, an independent reader, and
# prints each entry in index order as "TAG KEYHEX RECNO" (the key bytes as stored).
#   mdx_walk.pl FILE.mdx TAG...
use strict;
use warnings;
use XBase::Index;

my ($file, @tags) = @ARGV;
die "usage: mdx_walk.pl FILE.mdx TAG...\n" unless @tags;
for my $tag (@tags) {
    my $index = XBase::Index->new($file, 'tag' => $tag)
        or die "cannot open $file tag $tag: " . XBase::Index->errstr . "\n";
    $index->prepare_select;
    while (my ($key, $recno) = $index->fetch) {
        print "$tag ", unpack('H*', $key), " $recno\n";
    }
}
