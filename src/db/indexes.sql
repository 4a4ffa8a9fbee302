-- The indexes the log transfer's lookups run on, each made only when zv_log
-- has no active ascending index that begins with its columns, and the one
-- the answer to a fetch request reads. Safe to run
-- any number of times on a database made by this project or another
-- program: it adds indexes and touches nothing else.
--
-- The date leads: the rows of one day then sit side by side in the index,
-- so a commit of new passages writes a few index pages, however many years
-- of history the table holds. With the user first, every user's newest
-- entry is on a page of its own, and each commit writes hundreds of pages.

set term ^ ;

execute block
as
  declare wanted varchar(63);
  declare columns varchar(200);
  declare candidate varchar(63);
  declare field varchar(63);
  declare have_columns varchar(2000);
  declare found smallint;
begin
  for select wanted, columns
        from (select 'IX_ZV_LOG_DAY_IN' as wanted, 'DATUM_IN,ZAPID,VREME_IN' as columns
                from rdb$database
              union all
              select 'IX_ZV_LOG_DAY_OUT', 'DATUM_OUT,ZAPID,VREME_OUT' from rdb$database
              union all
              select 'IX_ZV_LOG_ID', 'ID' from rdb$database)
        into :wanted, :columns
  do
  begin
    found = 0;
    for select i.rdb$index_name
          from rdb$indices i
         where i.rdb$relation_name = 'ZV_LOG'
           and coalesce(i.rdb$index_inactive, 0) = 0
           and coalesce(i.rdb$index_type, 0) = 0
          into :candidate
    do
    begin
      have_columns = '';
      for select trim(rdb$field_name) from rdb$index_segments
           where rdb$index_name = :candidate
           order by rdb$field_position
            into :field
      do
        have_columns = iif(have_columns = '', field, have_columns || ',' || field);
      if (have_columns = columns or have_columns starting with columns || ',') then
        found = 1;
    end
    if (found = 0) then
    begin
      if (exists(select 1 from rdb$indices where rdb$index_name = :wanted)) then
        execute statement 'alter index ' || wanted || ' active';
      else
        execute statement 'create index ' || wanted || ' on zv_log ('
                          || replace(columns, ',', ', ') || ')';
    end
  end
end^

-- The answer to a fetch request takes the largest eventid plus one; only a
-- descending index gives the largest without reading the whole table.
execute block
as
begin
  if (exists(select 1 from rdb$relations where rdb$relation_name = 'EVENT')
      and not exists(select 1
                       from rdb$indices i
                       join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name
                      where i.rdb$relation_name = 'EVENT'
                        and coalesce(i.rdb$index_inactive, 0) = 0
                        and i.rdb$index_type = 1
                        and s.rdb$field_position = 0
                        and trim(s.rdb$field_name) = 'EVENTID')) then
  begin
    if (exists(select 1 from rdb$indices where rdb$index_name = 'IX_EVENT_ID_DESC')) then
      execute statement 'alter index IX_EVENT_ID_DESC active';
    else
      execute statement 'create descending index IX_EVENT_ID_DESC on event (eventid)';
  end
end^

set term ; ^

commit;
